"""Reads what Windows reads from a PE image (an .exe): its kind, machine and
subsystem, the DLLs it imports, and its resources, with the version block
and the icon groups decoded. Standard library only; bytes that are no PE
image, or a broken one, raise PeError.

The layouts are Microsoft's "PE Format" (headers, import and resource
directories) and the VS_VERSIONINFO and GRPICONDIR resource structures."""

import struct
from collections import namedtuple

MACHINES = {0x14C: "i386", 0x8664: "x86-64"}
KINDS = {0x10B: "PE32", 0x20B: "PE32+"}
SUBSYSTEMS = {2: "Windows GUI", 3: "Windows console"}
IMPORT_DIRECTORY, RESOURCE_DIRECTORY = 1, 2
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


# One image of an icon group: the size its group entry declares (which
# Windows chooses by), the size, bits per pixel and count of visible pixels
# of its bitmap.
IconImage = namedtuple("IconImage", "declared size bits visible")


class PeError(ValueError):
    """The bytes are not a PE image, or a piece of it cannot be read."""


class PeImage:
    def __init__(self, data):
        self.data = data
        try:
            self._ReadHeaders()
        except (struct.error, IndexError) as error:
            raise PeError(f"truncated headers ({error})") from None

    def _ReadHeaders(self):
        data = self.data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        machine, sectionCount = struct.unpack_from("<HH", data, pe + 4)
        optionalSize = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic not in KINDS:
            raise PeError(f"unknown optional header magic {magic:#x}")
        self.machine = MACHINES.get(machine, f"{machine:#x}")
        self.kind = KINDS[magic]
        # Same place in both kinds: PE32+ has no BaseOfData but a wider ImageBase.
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directoryCountAt = optional + (92 if magic == 0x10B else 108)
        count = struct.unpack_from("<I", data, directoryCountAt)[0]
        self.directories = [struct.unpack_from("<II", data, directoryCountAt + 4 + 8 * i) for i in range(min(count, 16))]
        sectionTable = optional + optionalSize
        self.sections = []
        for i in range(sectionCount):
            virtualSize, virtualAddress, rawSize, rawPointer = struct.unpack_from("<IIII", data, sectionTable + 40 * i + 8)
            self.sections.append((virtualAddress, max(virtualSize, rawSize), rawPointer))

    def Offset(self, rva):
        """The file offset of a relative virtual address."""
        for virtualAddress, size, rawPointer in self.sections:
            if virtualAddress <= rva < virtualAddress + size:
                return rawPointer + rva - virtualAddress
        raise PeError(f"address {rva:#x} lies in no section")

    def _CString(self, offset):
        end = self.data.find(b"\0", offset)
        if end < 0:
            raise PeError("unterminated name")
        return self.data[offset:end].decode("latin-1")

    def Imports(self):
        """The names of the imported DLLs, as written in the image."""
        rva, size = self.Directory(IMPORT_DIRECTORY)
        if not size:
            return []
        names, at = [], self.Offset(rva)
        try:
            while True:
                lookup, _, _, nameRva, firstThunk = struct.unpack_from("<IIIII", self.data, at)
                if not (lookup or nameRva or firstThunk):
                    return names
                names.append(self._CString(self.Offset(nameRva)))
                at += 20
        except struct.error:
            raise PeError("import directory runs past the file") from None

    def Directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def Resources(self):
        """{(type, name, language): (file offset, size)}; a type or a name is an
        integer id or a string, as in the resource script."""
        rva, size = self.Directory(RESOURCE_DIRECTORY)
        found = {}
        if not size:
            return found
        base = self.Offset(rva)
        try:
            for kind, kindAt in self._Entries(base, 0):
                for name, nameAt in self._Entries(base, kindAt):
                    for language, dataAt in self._Entries(base, nameAt):
                        dataRva, dataSize = struct.unpack_from("<II", self.data, base + dataAt)
                        found[(kind, name, language)] = (self.Offset(dataRva), dataSize)
        except (struct.error, UnicodeDecodeError):
            raise PeError("resource directory runs past the file") from None
        return found

    def _Entries(self, base, directory):
        # IMAGE_RESOURCE_DIRECTORY: named entries first, then numbered ones; a
        # name is a length-prefixed UTF-16 string; the high bit of the target
        # marks a subdirectory.
        named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
        for i in range(named + numbered):
            key, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
            if key & 0x80000000:
                at = base + (key & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield key, target & 0x7FFFFFFF

    def Resource(self, kind, name):
        """The bytes of the first resource of that type and name, or None."""
        for (k, n, _), (offset, size) in sorted(self.Resources().items(), key=str):
            if k == kind and n == name:
                return self.data[offset:offset + size]
        return None


def _Align4(position):
    return (position + 3) & ~3


def _ReadVersionNode(block, offset):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, is text, children),
    and where the next node starts."""
    length, valueLength, isText = struct.unpack_from("<HHH", block, offset)
    if length < 6 or offset + length > len(block):
        raise PeError(f"version node at {offset} has a bad length {length}")
    end = offset + length
    keyEnd = offset + 6
    while block[keyEnd:keyEnd + 2] != b"\0\0":
        keyEnd += 2
        if keyEnd >= end:
            raise PeError(f"version node at {offset} has an unterminated key")
    key = block[offset + 6:keyEnd].decode("utf-16-le")
    position = _Align4(keyEnd + 2)
    valueSize = valueLength * 2 if isText else valueLength  # text lengths count characters
    value = block[position:position + valueSize]
    position = _Align4(position + valueSize)
    children = []
    while position < end:
        child, position = _ReadVersionNode(block, position)
        children.append(child)
    return (key, value, isText, children), _Align4(end)


def VersionInfo(block):
    """(fixed, strings) of an RT_VERSION resource: fixed holds FileVersion and
    ProductVersion as four numbers each (VS_FIXEDFILEINFO), strings every
    StringFileInfo value by key."""
    try:
        (key, value, _, children), _ = _ReadVersionNode(block, 0)
        if key != "VS_VERSION_INFO":
            raise PeError(f"version block named {key!r}")
        signature, _, fileHigh, fileLow, productHigh, productLow = struct.unpack_from("<6I", value)
        if signature != FIXED_FILE_INFO_SIGNATURE:
            raise PeError(f"fixed file info signature {signature:#x}")
        strings = {}
        for childKey, _, _, tables in children:
            if childKey != "StringFileInfo":
                continue
            for _, _, _, entries in tables:
                for name, text, _, _ in entries:
                    strings[name] = text.decode("utf-16-le").split("\0")[0]
    except (struct.error, UnicodeDecodeError) as error:
        raise PeError(f"unreadable version block ({error})") from None

    def Four(high, low):
        return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
    return {"FileVersion": Four(fileHigh, fileLow), "ProductVersion": Four(productHigh, productLow)}, strings


def IconGroup(image, name):
    """The IconImages of an icon group; None when there is no such group."""
    group = image.Resource(RT_GROUP_ICON, name)
    if group is None:
        return None
    try:
        _, kind, count = struct.unpack_from("<HHH", group)
        if kind != 1:
            raise PeError(f"icon group {name} has type {kind}")
        images = []
        for i in range(count):
            # GRPICONDIRENTRY: width, height (0 = 256), colours, reserved, planes, bits, bytes, id.
            width, height = struct.unpack_from("<BB", group, 6 + 14 * i)
            iconId = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
            bitmap = image.Resource(RT_ICON, iconId)
            if bitmap is None:
                raise PeError(f"icon group {name} names icon {iconId}, which is missing")
            images.append(_IconImage((width or 256, height or 256), bitmap))
    except struct.error:
        raise PeError(f"icon group {name} runs past its resource") from None
    return images


def _IconImage(declared, bitmap):
    # BITMAPINFOHEADER, its height doubled for the AND mask; with 32 bits the
    # colours are BGRA and a pixel shows where its alpha is not 0.
    if bitmap[:8] == b"\x89PNG\r\n\x1a\n":
        raise PeError("PNG icon images are not read here")
    headerSize, width, doubledHeight, _, bits = struct.unpack_from("<IiiHH", bitmap)
    height = doubledHeight // 2
    visible = 0
    if bits == 32:
        pixels = bitmap[headerSize:headerSize + width * height * 4]
        visible = sum(1 for alpha in pixels[3::4] if alpha)
    return IconImage(declared, (width, height), bits, visible)

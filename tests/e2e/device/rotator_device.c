/* A rotator interface played inside the Wine process that runs Kestrow.
 *
 * Preloaded (LD_PRELOAD), it takes over ioctl for the one descriptor whose
 * device is the pseudo-terminal named by KESTROW_DEVICE_PTY: Wine turns
 * EscapeCommFunction into TIOCMBIS/TIOCMBIC (or TIOCMGET + TIOCMSET) and
 * GetCommModemStatus into TIOCMGET on it. RTS and DTR drive a rotator that
 * turns at 360 / KESTROW_DEVICE_SECONDS degrees per second of real time; CTS
 * carries a square wave whose period follows the azimuth through the inverse
 * of the default calibration (1000, 600, 400 tenths of a millisecond).
 *
 * Environment:
 *   KESTROW_DEVICE_PTY      the pty slave's path (required; without it nothing is taken over)
 *   KESTROW_DEVICE_AZIMUTH  start azimuth in degrees (180)
 *   KESTROW_DEVICE_SECONDS  seconds per full turn (30)
 *   KESTROW_DEVICE_LOG      file that gets one line per line request:
 *                           "<seconds> <SETRTS|CLRRTS|SETDTR|CLRDTR|KEEP> <azimuth> <gap>"
 *                           (KEEP: a write of both lines that changed neither; gap: the
 *                           longest time in ms between two status reads since the last request,
 *                           which shows whether the sampler can have missed an edge)
 *   KESTROW_DEVICE_STATE    file rewritten (atomically) with "<seconds> <azimuth> <motion>"
 *                           at every line change and at most every 50 ms otherwise
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef int (*IoctlFunction)(int, unsigned long, ...);

static const double kStepMs = 1.0;            /* integration step of the model */
static const double kStateIntervalS = 0.050;  /* shortest gap between two state writes */

static pthread_mutex_t deviceLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t setupOnce = PTHREAD_ONCE_INIT;
static IoctlFunction realIoctl;
static int deviceKnown;        /* KESTROW_DEVICE_PTY named an existing device */
static dev_t deviceRdev;
static const char* logPath;
static const char* statePath;
static char stateTempPath[4096];

/* The model, guarded by deviceLock. */
static int rts, dtr;           /* released until the program sets them */
static double azimuth = 180.0;
static double degreesPerMs = 360.0 / 30000.0;
static double phase;           /* of the square wave, 0..1; CTS high in the first half */
static double modelTimeS = -1; /* monotonic time the model has reached; < 0 before the first call */
static double startTimeS;      /* the log's time origin */
static double lastStateS = -1;
static double lastReadS = -1;  /* time of the last TIOCMGET: the sampler reads every millisecond */
static double longestGapMs;    /* longest silence between two reads since the last logged request */

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static double EnvNumber(const char* name, double fallback) {
    const char* text = getenv(name);
    if (text == NULL || *text == '\0') return fallback;
    char* end = NULL;
    double value = strtod(text, &end);
    return (end != text && *end == '\0') ? value : fallback;
}

static void Setup(void) {
    realIoctl = (IoctlFunction)dlsym(RTLD_NEXT, "ioctl");
    const char* pty = getenv("KESTROW_DEVICE_PTY");
    struct stat info;
    if (pty != NULL && stat(pty, &info) == 0 && S_ISCHR(info.st_mode)) {
        deviceKnown = 1;
        deviceRdev = info.st_rdev;
    }
    azimuth = EnvNumber("KESTROW_DEVICE_AZIMUTH", 180.0);
    double seconds = EnvNumber("KESTROW_DEVICE_SECONDS", 30.0);
    degreesPerMs = 360.0 / ((seconds > 0 ? seconds : 30.0) * 1000.0);
    logPath = getenv("KESTROW_DEVICE_LOG");
    statePath = getenv("KESTROW_DEVICE_STATE");
    if (statePath != NULL) snprintf(stateTempPath, sizeof stateTempPath, "%s.tmp", statePath);
    startTimeS = Now();
}

static int IsDevice(int fd) {
    struct stat info;
    return deviceKnown && fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == deviceRdev;
}

/* -1 counter-clockwise (RTS alone), +1 clockwise (DTR alone), 0 idle or released. */
static int Motion(void) {
    if (rts && !dtr) return -1;
    if (dtr && !rts) return 1;
    return 0;
}

/* Pulse period in milliseconds at an azimuth: the default calibration's map
 * azimuth = 360 (1000 - T) / (T + 200), solved for T (tenths of a ms). */
static double PeriodMs(double at) {
    double tenths = (360000.0 - 200.0 * at) / (at + 360.0);
    return tenths < 10.0 ? 1.0 : tenths / 10.0;  /* beyond the usable range: as fast as the sampler sees */
}

/* Moves the model on to the present, in steps short enough for the wave to
 * follow a turning rotator. */
static void Advance(void) {
    double now = Now();
    if (modelTimeS < 0) modelTimeS = now;
    double leftMs = (now - modelTimeS) * 1000.0;
    int motion = Motion();
    while (leftMs > 0) {
        double step = leftMs < kStepMs ? leftMs : kStepMs;
        azimuth += motion * degreesPerMs * step;
        phase += step / PeriodMs(azimuth);
        phase -= (int)phase;
        leftMs -= step;
    }
    modelTimeS = now;
}

static void WriteState(int force) {
    if (statePath == NULL) return;
    if (!force && lastStateS >= 0 && modelTimeS - lastStateS < kStateIntervalS) return;
    lastStateS = modelTimeS;
    FILE* file = fopen(stateTempPath, "w");
    if (file == NULL) return;
    fprintf(file, "%.6f %.4f %d\n", modelTimeS - startTimeS, azimuth, Motion());
    fclose(file);
    rename(stateTempPath, statePath);
}

static void LogChange(const char* name) {
    if (logPath != NULL) {
        int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            char line[128];
            int length = snprintf(line, sizeof line, "%.6f %s %.4f %.1f\n", modelTimeS - startTimeS, name, azimuth,
                                  longestGapMs);
            if (write(fd, line, (size_t)length) < 0) { /* the test notices a missing line */ }
            close(fd);
        }
    }
    longestGapMs = 0;
    WriteState(1);
}

/* TIOCMBIS and TIOCMBIC name the line, so each request is logged as made. */
static void SetLine(int* line, int level, const char* setName, const char* clearName) {
    *line = level;
    LogChange(level ? setName : clearName);
}

static void ChangeLines(unsigned long request, int bits) {
    if (request == TIOCMSET) {
        /* Wine makes every line change a read-modify-write of both lines
         * (TIOCMGET, then TIOCMSET), so a request for a line already at that
         * level arrives as an unchanged word, logged as KEEP. A word that
         * changes both lines is taken setting first, which never drops both. */
        int newRts = (bits & TIOCM_RTS) != 0, newDtr = (bits & TIOCM_DTR) != 0;
        if (newRts == rts && newDtr == dtr) LogChange("KEEP");
        if (newRts && !rts) SetLine(&rts, 1, "SETRTS", "CLRRTS");
        if (newDtr && !dtr) SetLine(&dtr, 1, "SETDTR", "CLRDTR");
        if (!newRts && rts) SetLine(&rts, 0, "SETRTS", "CLRRTS");
        if (!newDtr && dtr) SetLine(&dtr, 0, "SETDTR", "CLRDTR");
        return;
    }
    int level = request == TIOCMBIS;
    if (bits & TIOCM_RTS) SetLine(&rts, level, "SETRTS", "CLRRTS");
    if (bits & TIOCM_DTR) SetLine(&dtr, level, "SETDTR", "CLRDTR");
}

static int DeviceIoctl(unsigned long request, int* bits) {
    pthread_mutex_lock(&deviceLock);
    Advance();
    if (request == TIOCMGET) {
        if (lastReadS >= 0 && (modelTimeS - lastReadS) * 1000.0 > longestGapMs) {
            longestGapMs = (modelTimeS - lastReadS) * 1000.0;
        }
        lastReadS = modelTimeS;
        *bits = (rts ? TIOCM_RTS : 0) | (dtr ? TIOCM_DTR : 0) | (phase < 0.5 ? TIOCM_CTS : 0) | TIOCM_DSR;
        WriteState(0);
    } else {
        ChangeLines(request, *bits);
    }
    pthread_mutex_unlock(&deviceLock);
    return 0;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    pthread_once(&setupOnce, Setup);
    int modemRequest = request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
    if (modemRequest && argument != NULL && IsDevice(fd)) return DeviceIoctl(request, (int*)argument);
    return realIoctl(fd, request, argument);
}

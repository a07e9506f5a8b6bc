# Sources of the main window and its control layer; the Win32 program links
# them with comctl32, gdi32 and user32.
set(KESTROW_WIN32_CONTROL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/ApplicationWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/Button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/ErrorBoundary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/Fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/Label.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/SpinEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/Tooltip.cpp
)
set(KESTROW_WIN32_CONTROL_LIBRARIES comctl32 gdi32 user32)

add_library(lintelworks STATIC src/CloseGuard.cpp src/ElidedLabel.cpp include/lintelworks/ElidedLabel.h src/MenuBaseline.cpp src/PlainText.cpp src/WindowPlacement.cpp
  src/WindowUndo.cpp include/lintelworks/CloseGuard.h include/lintelworks/PlainText.h include/lintelworks/MenuBaseline.h include/lintelworks/WindowPlacement.h
  include/lintelworks/WindowUndo.h)
target_include_directories(lintelworks PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(lintelworks PUBLIC lintelworks_language Qt6::Widgets PRIVATE pw_unicode plenwick_warnings)

plenwick_add_qt_test(lintelworks_tests GUI SOURCES tests/CloseGuardTest.cpp LIBS lintelworks)
# Colours that read (contrast), for the application's views and the modules' windows.
target_sources(lintelworks PRIVATE src/ReadableColors.cpp include/lintelworks/ReadableColors.h)

# The bar, its host, the standard dialogs, the controller and the manual check.
add_library(tollbrook STATIC
  src/UpdateBanner.cpp src/UpdateBannerHost.cpp src/UpdateBannerView.cpp src/StandardUserDriver.cpp
  src/UpdateBannerController.cpp src/UpdaterShared.cpp
  include/tollbrook/UpdateBanner.h include/tollbrook/UpdateBannerHost.h include/tollbrook/UpdateBannerView.h
  include/tollbrook/StandardUserDriver.h include/tollbrook/UpdateBannerController.h)
target_include_directories(tollbrook PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(tollbrook PUBLIC tollbrook_update Qt6::Widgets PRIVATE lintelworks Qt6::DBus plenwick_warnings)
if(TARGET quorvane_transport)
  target_link_libraries(tollbrook PRIVATE quorvane_transport)
  target_compile_definitions(tollbrook PRIVATE TOLLBROOK_HAVE_CURL=1)
endif()

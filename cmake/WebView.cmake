# The plug-in's editor hosts the system web view. JUCE loads WebKitGTK and GTK at run time,
# so the plug-in needs their headers only and never links them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVAN_WEBKIT REQUIRED webkit2gtk-4.0 gtk+-x11-3.0)
target_compile_definitions(Orvandelium PUBLIC JUCE_WEB_BROWSER=1)
target_include_directories(Orvandelium SYSTEM PRIVATE ${ORVAN_WEBKIT_INCLUDE_DIRS})

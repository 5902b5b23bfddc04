# Writer of the engine's bitmap font resources, and the interface pictures
# that start-up loads with the fonts; FreeType draws the glyphs of both.
find_package(Freetype REQUIRED)
# The sample game's face (fonts-dejavu-core); its build and the tests of the
# menu's words use it.
find_file(TARVEL_DEMO_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
testkit_sources(font_writer.cpp font_demo.cpp menu_pictures.cpp glyph_raster.cpp)
testkit_link(Freetype::Freetype)
# Writes the sample game's fonts and interface pictures.
add_executable(font_demo_assets font_demo_assets.cpp)
tarvel_warnings(font_demo_assets)
target_link_libraries(font_demo_assets PRIVATE testkit)

testkit_sources(geometry_writer.cpp)

# The Windows program, FoodSetup.exe: GUI subsystem, its version resource and manifest, the C++
# run-time and winpthread linked in statically so that the one file runs on a bare PC.
set(VALDORO_PRODUCT_VERSION "1.0.5.3" CACHE STRING "The product version in the program's version resource")
string(REPLACE "." "," VALDORO_PRODUCT_VERSION_COMMAS "${VALDORO_PRODUCT_VERSION}")
configure_file(${CMAKE_SOURCE_DIR}/app/win32/FoodSetup.rc.in ${CMAKE_BINARY_DIR}/FoodSetup.rc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/app/win32/FoodSetup.manifest ${CMAKE_BINARY_DIR}/FoodSetup.manifest COPYONLY)

# app/win32/TickCount64.cpp stands in for the one import 32-bit XP lacks (from winpthread).
add_executable(FoodSetup WIN32 app/ValdoroSysSetup.cpp app/win32/TickCount64.cpp ${CMAKE_BINARY_DIR}/FoodSetup.rc)
target_link_libraries(FoodSetup PRIVATE setupcore)
target_compile_options(FoodSetup PRIVATE ${VALDORO_WARNINGS})
# Everything every program of the build links: no libstdc++/libgcc/winpthread DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)
target_link_options(FoodSetup PRIVATE -static -static-libgcc -static-libstdc++)

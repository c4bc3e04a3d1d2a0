# SYNTAX TEST "Packages/G/cmake.tmLanguage"
cmake_minimum_required(VERSION 3.20)
# <- keyword.cmake
#                      ^^^^^^^ entity.source.cmake
#                              ^^^^ source.cmake - entity - keyword
set(SOURCES a.cpp "b c.cpp" $<EXTRA>) # trailing
# <- keyword.cmake
#   ^^^^^^^ entity.source
#                 ^^^^^^^^^ string.source.cmake
#                                     ^ comment.source.cmake
if(NOT WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Debug")
# <- keyword.cmake
#  ^^^ keyword.cmake
#      ^^^^^ constant.source.cmake
#            ^^^ keyword.cmake
#                ^^^^^^^^^^^^^^^^ variable.source.cmake
#                                 ^^^^^^^^ keyword.cmake
#                                          ^^^^^^^ string.source.cmake
endif()
# <- keyword.cmake

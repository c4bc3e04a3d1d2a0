# SYNTAX TEST "Packages/CMake/CMake.tmLanguage"
cmake_minimum_required(VERSION 3.25)
# <- keyword.cmake
#                      ^^^^^^^ entity.source.cmake
set(NAME "value ${VAR}" ON) # why
# <- keyword.cmake
#   ^^^^ keyword.cmake
#        ^^^^^^^^^^^^^^ string.source.cmake
#                       ^^ keyword.cmake
#                           ^^^^^ comment.source.cmake
if(WIN32 AND NOT APPLE)
# <- keyword.cmake
#  ^^^^^ constant.source.cmake
#        ^^^ keyword.cmake
#            ^^^ keyword.cmake
#                ^^^^^ constant.source.cmake
  message(STATUS "x")
# ^^^^^^^ keyword.cmake
#                ^^^ string.source.cmake
endif()
# <- keyword.cmake
#[[ bracket ]]
# <- comment.source.cmake

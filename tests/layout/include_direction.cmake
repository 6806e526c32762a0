# Fails when a source file includes a file of a folder above its own.
#
# Run as: cmake -DSOURCE_DIR=<tree> -P include_direction.cmake
#
# The folders from the top down. A folder may include its own files and those of the folders
# below it; folders on one line are side by side and may not include each other. A folder that
# does not exist (yet) is simply empty.
set(VBFLASH_LAYERS
    # the executables, each in a room of its own: its main, options, texts and what only it does
    "commands/vbflash commands/vbflash-sim commands/vbflash-card commands/vbflash-serprog"
    "platform/sim platform/linux"  # the two implementations of the platform interface
    "control"
    "update"
    "image"
    "hw"
    "ui"
    "base"  # byte order, ASCII case, path names
    "platform/host"
    "interface")  # platform.h: the one interface between the program and the machine
# The core reaches the platform only through its interface.
set(VBFLASH_CORE_FOLDERS control update image hw ui base)
set(VBFLASH_CORE_MAY_INCLUDE_FROM_PLATFORM "interface/platform.h")

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "give -DSOURCE_DIR=<the source tree>")
endif()

# Every layered folder with its rank (0 at the top).
set(folders "")
set(rank 0)
foreach(line IN LISTS VBFLASH_LAYERS)
  string(REPLACE " " ";" line_folders "${line}")
  foreach(folder IN LISTS line_folders)
    list(APPEND folders "${folder}")
    set(rank_of_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The layered folder that holds a path (the longest matching one), or "" for none.
function(folder_of path result)
  set(best "")
  set(best_length 0)
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" length)
    string(FIND "${path}" "${folder}/" position)
    if(position EQUAL 0 AND length GREATER best_length)
      set(best "${folder}")
      set(best_length ${length})
    endif()
  endforeach()
  set(${result} "${best}" PARENT_SCOPE)
endfunction()

set(sources "")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
         "${SOURCE_DIR}/${folder}/*.cpp")
    list(APPEND sources ${found})
  endif()
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)

set(violations 0)
foreach(source IN LISTS sources)
  folder_of("${source}" from)
  set(from_rank ${rank_of_${from}})
  list(FIND VBFLASH_CORE_FOLDERS "${from}" core_index)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    folder_of("${included}" to)
    if(to STREQUAL "")
      # Includes outside the layered folders: only a project file (tests/, tools/) is wrong here.
      if(EXISTS "${SOURCE_DIR}/${included}")
        message("${source}: includes ${included}, which no source folder may use")
        math(EXPR violations "${violations} + 1")
      endif()
      continue()
    endif()
    set(to_rank ${rank_of_${to}})
    if(to_rank LESS from_rank OR (to_rank EQUAL from_rank AND NOT to STREQUAL from))
      message("${source}: ${from}/ includes ${included} from ${to}/, which is not below it")
      math(EXPR violations "${violations} + 1")
    elseif(core_index GREATER -1 AND to MATCHES "^(platform|interface)"
           AND NOT included STREQUAL VBFLASH_CORE_MAY_INCLUDE_FROM_PLATFORM)
      message("${source}: the core includes ${included}; it reaches the platform only through "
              "${VBFLASH_CORE_MAY_INCLUDE_FROM_PLATFORM}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH sources checked)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the direction of the folders")
endif()
message("${checked} files include only what lies below them")

# kavro_folder_library(<target> <folder> <source>... [USES <folder>...])
#
# One static library for the sources of one folder, linking the libraries of
# the folders it USES. Its sources and its users name headers as
# "<folder>/<file>.h" through an include root made for it in the build tree:
# the root holds the folder itself and the folders it may use (those it USES
# and what they use in turn), and nothing else. So an include of a folder
# above it does not compile, and dependencies between folders run one way.
function(kavro_folder_library target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "USES")
  set(allowed ${folder})
  set(lower_targets)
  foreach(lower IN LISTS arg_USES)
    get_property(lower_allowed GLOBAL PROPERTY KAVRO_FOLDER_ALLOWED_${lower})
    if(NOT lower_allowed)
      message(FATAL_ERROR "folder ${folder} uses ${lower}, which has no library (yet)")
    endif()
    get_property(lower_target GLOBAL PROPERTY KAVRO_FOLDER_TARGET_${lower})
    list(APPEND allowed ${lower_allowed})
    list(APPEND lower_targets ${lower_target})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY KAVRO_FOLDER_ALLOWED_${folder} ${allowed})
  set_property(GLOBAL PROPERTY KAVRO_FOLDER_DIR_${folder} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY KAVRO_FOLDER_TARGET_${folder} ${target})

  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(name IN LISTS allowed)
    get_property(dir GLOBAL PROPERTY KAVRO_FOLDER_DIR_${name})
    file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
  endforeach()

  add_library(${target} STATIC ${arg_UNPARSED_ARGUMENTS})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${lower_targets})
endfunction()

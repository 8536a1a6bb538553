# The program is built as one static library per folder, each linked only to
# the folders below it. A folder's headers are reachable only through an
# include root of its own in the build tree (a link named after the folder),
# so a file that includes a header of a higher folder does not compile: the
# build itself refuses an upward include. .ci/layers checks the same order
# over the #include lines.

# hitcove_expose(<target> <PUBLIC|PRIVATE|INTERFACE>): makes the headers of the
# current source folder includable as "<folder>/<header>" by the target (and,
# for PUBLIC or INTERFACE, by whatever links it).
function(hitcove_expose target scope)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# hitcove_add_layer(<folder> SOURCES <files>... [DEPENDS <layers>...]):
# the library hitcove_<folder> of the current source folder, linked to the
# libraries of the folders it may include.
function(hitcove_add_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS")
  set(target hitcove_${folder})
  set(compiled ${arg_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cc$")
  if(compiled)
    add_library(${target} STATIC ${arg_SOURCES})
    hitcove_expose(${target} PUBLIC)
    target_link_libraries(${target} PUBLIC ${arg_DEPENDS} PRIVATE hitcove_options)
  else()
    add_library(${target} INTERFACE ${arg_SOURCES})
    hitcove_expose(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${arg_DEPENDS})
  endif()
endfunction()

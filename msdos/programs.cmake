# The DOS programs as a build step: add_dos_programs(TARGET DIR) has TARGET build VNXVIEW.EXE,
# SELFSHOW.EXE and PCXCONV.EXE into DIR with scripts/build-dos.sh whenever a source they are
# made of changes, and sets TOOLKIT_DOS_PROGRAMS to their paths.
function(add_dos_programs target dir)
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  file(GLOB sources CONFIGURE_DEPENDS
    ${root}/msdos/* ${root}/pc/dos/*.hpp ${root}/pc/dos/format.cpp ${root}/display/*
    ${root}/vnxview/main.cpp ${root}/vnxview/*.hpp ${root}/selfshow/main.cpp ${root}/selfshow/*.hpp
    ${root}/pcxconv/main.cpp ${root}/pcxconv/load_pcx.*)
  set(programs ${dir}/VNXVIEW.EXE ${dir}/SELFSHOW.EXE ${dir}/PCXCONV.EXE)
  add_custom_command(OUTPUT ${programs}
    COMMAND ${CMAKE_COMMAND} -E env BUILD_DOS_DIR=${dir} ${root}/scripts/build-dos.sh
    DEPENDS ${sources} ${root}/scripts/build-dos.sh
    COMMENT "Building the DOS programs" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${programs})
  set(TOOLKIT_DOS_PROGRAMS ${programs} PARENT_SCOPE)
endfunction()

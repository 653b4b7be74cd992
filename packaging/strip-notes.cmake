# Run by CPack on the staged tree after it has stripped the programs: also drops the compiler's
# .comment and .note sections, which nothing reads at run time, from the programs and from any
# front-end modules, as Debian's own dh_strip does.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/vga-art-toolkit/*")
foreach(program ${programs})
  execute_process(COMMAND "${CPACK_TOOLKIT_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "can't strip ${program}")
  endif()
endforeach()

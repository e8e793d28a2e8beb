# Run by `cmake --install`: fills the install folders into the launcher, the
# manual pages and the desktop entry, with the prefix given at install time,
# and installs them.
list(GET QV_DIRS 0 datadir)
list(GET QV_DIRS 1 libexecdir)
list(GET QV_DIRS 2 mandir)
list(GET QV_DIRS 3 sharedir)
list(GET QV_DIRS 4 bindir)
foreach(dir datadir libexecdir mandir sharedir bindir)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(QV_FULL_DATADIR "${datadir}")
set(QV_FULL_GAME "${libexecdir}/quelvarnostik")

foreach(name ${QV_FILES})
  if(name STREQUAL "quelvarnostik")
    configure_file("${QV_SOURCE}/quelvarnostik.sh.in" "${QV_OUT}/${name}" @ONLY)
    file(INSTALL "${QV_OUT}/${name}" DESTINATION "${bindir}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  elseif(name MATCHES "\\.desktop$")
    configure_file("${QV_SOURCE}/quelvarnostik.desktop.in" "${QV_OUT}/${name}" @ONLY)
    file(INSTALL "${QV_OUT}/${name}" DESTINATION "${sharedir}/applications")
  else()
    configure_file("${QV_SOURCE}/${name}.in" "${QV_OUT}/${name}" @ONLY)
    file(INSTALL "${QV_OUT}/${name}" DESTINATION "${mandir}/man6")
  endif()
endforeach()

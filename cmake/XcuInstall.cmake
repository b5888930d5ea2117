# What `cmake --install` lays out, relative to the prefix, as the host expects
# it. With the prefix /usr the provider lands at the path its job descriptor
# names (XCU_TOVA_PROVIDER_LIBRARY_PATH, /usr/lib/cim/libtovaprovider.so).
#
#   bin/                          the programs
#   lib/                          the pass-through and query libraries
#   lib/cim/libtovaprovider.so    the package installation provider
#   share/sfcb/tova/              its MOF and sfcb registration, laid out as
#                                 sfcbstage leaves them in the staging tree:
#                                 mofs/tova/cimv2/tova.mof, regs/tova.reg
#   etc/cim/zav/settings.conf.example   the settings file, to be copied to
#                                 /etc/cim/zav/settings.conf
#
# Platform stand-ins (the CIM client, SLP, the job and unzip libraries, the CIM
# server) and the testbed are not installed: a host brings its own. The
# installed files find each other through $ORIGIN-relative run paths, never
# through the build tree.

set(XCU_INSTALL_BINDIR bin)
set(XCU_INSTALL_LIBDIR lib)
set(XCU_INSTALL_PROVIDERDIR lib/cim)
set(XCU_INSTALL_SFCBDIR share/sfcb/tova)
set(XCU_INSTALL_SETTINGSDIR etc/cim/zav)

# A program is installed once it exists, so that one still being built is
# picked up without a change here.
set(xcu_programs "")
foreach(program XCUNTService xcuschema slpprobe cimprobe xcuoverview xcuplan xcuwatch)
  if(TARGET ${program})
    list(APPEND xcu_programs ${program})
  endif()
endforeach()
set_target_properties(${xcu_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${XCU_INSTALL_LIBDIR}")
install(TARGETS ${xcu_programs} RUNTIME DESTINATION ${XCU_INSTALL_BINDIR})

set(xcu_libraries xcuproxy xcuproxylite xcuinteract)
set_target_properties(${xcu_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${xcu_libraries} LIBRARY DESTINATION ${XCU_INSTALL_LIBDIR})

# The provider needs libunzipfile.so, which the host keeps beside its CIM
# libraries or in its library folder.
set_target_properties(tovaprovider PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/..")
install(TARGETS tovaprovider LIBRARY DESTINATION ${XCU_INSTALL_PROVIDERDIR})
# The provider's class and registration are kept with the host CIM parts of
# the testbed, which stages them from the same files.
install(FILES ${PROJECT_SOURCE_DIR}/testbed/passthru/hostcim/tova.mof
  DESTINATION ${XCU_INSTALL_SFCBDIR}/mofs/tova/cimv2)
install(FILES ${PROJECT_SOURCE_DIR}/testbed/passthru/hostcim/tova.reg
  DESTINATION ${XCU_INSTALL_SFCBDIR}/regs)

# The example holds no credential, but the file made from it will: it is
# installed as private to its owner from the start.
configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.conf.example.in
  ${CMAKE_BINARY_DIR}/generated/settings.conf.example @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/settings.conf.example
  DESTINATION ${XCU_INSTALL_SETTINGSDIR} PERMISSIONS OWNER_READ OWNER_WRITE)

# Build-time settings shared by the product and the testbed.
#
# XCU_PASSWORD_ALPHABET: the 62-character table from which the in-band password
# is derived. It must be the table with which the XCUs' in-band accounts are set
# up, so it is configuration, not code; configure refuses anything that is not a
# permutation of the 26 upper-case letters, 26 lower-case letters and 10 digits.
set(XCU_PASSWORD_ALPHABET "N02URJ4DMlnbhX8zsqVpca6CuItxoZdgwHrEfv1Q3eLPTB7KyA9WkO5jYSGiFm"
    CACHE STRING "The 62-character in-band password alphabet")

function(xcu_check_alphabet value)
  string(LENGTH "${value}" len)
  if(NOT len EQUAL 62)
    message(FATAL_ERROR "XCU_PASSWORD_ALPHABET must have 62 characters, it has ${len}")
  endif()
  set(all "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
  foreach(i RANGE 61)
    string(SUBSTRING "${all}" ${i} 1 ch)
    string(FIND "${value}" "${ch}" pos)
    if(pos EQUAL -1)
      message(FATAL_ERROR "XCU_PASSWORD_ALPHABET is not a permutation of the letters and digits: '${ch}' is missing")
    endif()
  endforeach()
endfunction()
xcu_check_alphabet("${XCU_PASSWORD_ALPHABET}")

# XCU_TRUST_STORE: the trust store used for the XCU's TLS certificate when the
# installation-time settings file names none.
set(XCU_TRUST_STORE "/etc/ssl/certs/ca-certificates.crt"
    CACHE STRING "Default trust store for the XCU's TLS certificate")

set(XCU_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in ${XCU_GENERATED_DIR}/xcu/settings.h @ONLY)

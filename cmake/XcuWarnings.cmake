# Warnings are on everywhere; the test build turns them into errors so that new
# code stays clean.
option(XCU_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wformat=2 -Wno-format-nonliteral -Wvla)
if(XCU_WERROR)
  add_compile_options(-Werror)
endif()

# XCU_SANITIZE: empty, "address,undefined" (the default test build) or "thread".
# XCU_FUZZ: build the libFuzzer targets (needs clang).
set(XCU_SANITIZE "" CACHE STRING "Sanitizers for every target (address,undefined | thread)")
option(XCU_FUZZ "Build libFuzzer targets (clang only)" OFF)

if(XCU_SANITIZE)
  add_compile_options(-fsanitize=${XCU_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${XCU_SANITIZE})
endif()

# Libraries preloaded into every program of the simulated host (shells and
# system tools among them) must not carry a sanitizer runtime of their own.
function(xcu_no_sanitizers target)
  target_compile_options(${target} PRIVATE -fno-sanitize=all)
  target_link_options(${target} PRIVATE -fno-sanitize=all)
endfunction()

# Warning and sanitizer flags for every target of the project.
add_library(morvane_flags INTERFACE)
if(MSVC)
  target_compile_options(morvane_flags INTERFACE /W4 $<$<BOOL:${MORVANE_WERROR}>:/WX>)
else()
  target_compile_options(morvane_flags INTERFACE -Wall -Wextra -Wpedantic
                         $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                         # GCC 12 reports std::string concatenation at -O3 as overlapping copies
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict> $<$<BOOL:${MORVANE_WERROR}>:-Werror>
                         # the kana tables derive their fast lookups at compile time, past
                         # clang's default step limit
                         $<$<CXX_COMPILER_ID:Clang>:-fconstexpr-steps=100000000>)
endif()
if(MORVANE_SANITIZE)
  target_compile_options(morvane_flags INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(morvane_flags INTERFACE -fsanitize=address,undefined)
endif()
if(MORVANE_SANITIZE_THREAD)
  target_compile_options(morvane_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(morvane_flags INTERFACE -fsanitize=thread)
endif()

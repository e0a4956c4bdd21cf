# VELMOR_SANITIZE: a comma list handed to -fsanitize (address,undefined or thread).
set(VELMOR_SANITIZE "" CACHE STRING "Sanitizers for the whole build")
if(VELMOR_SANITIZE)
  add_compile_options(-fsanitize=${VELMOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VELMOR_SANITIZE})
  add_compile_definitions(VELMOR_SANITIZED=1)
endif()

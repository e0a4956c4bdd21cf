# VELMOR_SANITIZE: a comma list handed to -fsanitize (address,undefined or thread).
set(VELMOR_SANITIZE "" CACHE STRING "Sanitizers for the whole build")
if(VELMOR_SANITIZE)
  add_compile_options(-fsanitize=${VELMOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VELMOR_SANITIZE})
  add_compile_definitions(VELMOR_SANITIZED=1)
  # A hosted plug-in's objects are of its own types (the toolkits' classes, or plain
  # tables of function pointers), never of the interface types the host declares:
  # the dynamic type check would stop every call into a real plug-in.
  if(VELMOR_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()

# TOLLCALLER_SANITIZE=address,undefined builds everything, tests included, instrumented.
if(TOLLCALLER_SANITIZE)
  add_compile_options(-fsanitize=${TOLLCALLER_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TOLLCALLER_SANITIZE})
endif()

# Use ccache for every compile when it is installed.
find_program(VELMOR_CCACHE ccache)
if(VELMOR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELMOR_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELMOR_CCACHE})
endif()

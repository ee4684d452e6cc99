# The ctest entry consumer.add_subdirectory: configures the consumer project in its own build
# folder, builds its program and runs it on a picture. The libraries are compiled a second time
# there, so they are built the cheapest way that still compiles and links every one the program
# needs: without optimisation, debugging information or sanitizers, each library as one unit.
# Arguments (-D): SOURCE, BINARY, GENERATOR, C, CXX, PICTURE.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
          -DCMAKE_C_COMPILER=${C} -DCMAKE_CXX_COMPILER=${CXX}
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0
          -DZV_UNITY_BATCH=0
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target consumer COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${BINARY}/consumer ${PICTURE}
                COMMAND_ERROR_IS_FATAL ANY)

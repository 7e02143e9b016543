# The build-information source: a small generated file with the change count and branch name
# from git, the build type and the build date, rewritten at every build only when one of them
# changed. keel_build_information(<target>) adds it to the target.
option(KEEL_OFFICIAL_BUILD "Mark the build as an official one in its build records" OFF)

function(keel_build_information target)
  set(output ${CMAKE_BINARY_DIR}/generated/keel/build_information_values.cpp)
  if(KEEL_OFFICIAL_BUILD)
    set(official 1)
  else()
    set(official 0)
  endif()
  add_custom_target(keel_build_information_values
    COMMAND ${CMAKE_COMMAND}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DOUTPUT=${output}
            -DTEMPLATE=${PROJECT_SOURCE_DIR}/cmake/build_information_values.cpp.in
            -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
            -DOFFICIAL_BUILD=${official}
            -DVERSION_MAJOR=${PROJECT_VERSION_MAJOR}
            -DVERSION_MINOR=${PROJECT_VERSION_MINOR}
            -P ${PROJECT_SOURCE_DIR}/cmake/GenerateBuildInformation.cmake
    BYPRODUCTS ${output}
    COMMENT "Build information"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  add_dependencies(${target} keel_build_information_values)
endfunction()

# The check of the driver's lock discipline by clang's thread-safety analysis:
# every source of every driver library is compiled for syntax only by clang,
# with the library's own include paths, definitions and options and with
# -Wthread-safety as an error, so that a finding fails the build. Clang's other
# warnings on the same code are shown but do not fail the check, which is
# about locks: the build with clang itself refuses them. Each source is
# checked again only when it or a header it includes changes.
#
# When the tree itself is built with clang the driver's options carry
# -Wthread-safety already and no separate check is made.
#
# The check is a target of its own, outside the default build: scripts/test
# asks for it where it wants it, so that a run that goes without it (the whole
# run, whose clang builds make the same check as they compile) configures the
# folder exactly as a run that makes it, and neither undoes the other's work.

option(DRIVER_THREAD_SAFETY_CHECK "Check the driver's lock discipline with clang's thread-safety analysis" ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(driver_options INTERFACE -Wthread-safety)
else()
    find_program(THREAD_SAFETY_CLANG NAMES clang++-14 clang++)
endif()

# Adds the target `thread_safety_check` over the driver libraries that
# add_driver_library recorded. Where no separate check is made it is there and
# does nothing, so that a build that names it works with either compiler.
function(add_thread_safety_check)
    if(NOT DRIVER_THREAD_SAFETY_CHECK OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_custom_target(thread_safety_check)
        return()
    endif()
    if(NOT THREAD_SAFETY_CLANG)
        message(FATAL_ERROR "clang++-14 not found: scripts/ensure-tools installs it, "
                            "or configure with -DDRIVER_THREAD_SAFETY_CHECK=OFF")
    endif()
    get_property(libraries GLOBAL PROPERTY DRIVER_LIBRARIES)
    set(stamps)
    set(stamp_writers)
    foreach(library ${libraries})
        get_target_property(type ${library} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        get_target_property(library_dir ${library} SOURCE_DIR)
        get_target_property(sources ${library} SOURCES)
        set(includes "$<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>")
        set(definitions "$<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>")
        set(options "$<TARGET_PROPERTY:${library},COMPILE_OPTIONS>")
        # A source that the build writes (the build facts) exists only once
        # the target that writes it has run: the library waits for that target,
        # and so must its check, whatever the order the build picks.
        get_target_property(writers ${library} MANUALLY_ADDED_DEPENDENCIES)
        if(writers)
            list(APPEND stamp_writers ${writers})
        endif()
        foreach(source ${sources})
            get_source_file_property(source_definitions ${source} DIRECTORY ${library_dir} COMPILE_DEFINITIONS)
            if(NOT source_definitions)
                set(source_definitions)
            endif()
            list(TRANSFORM source_definitions PREPEND "-D")
            # A written source is named by its place in the build folder.
            cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${source} NORMALIZE written)
            if(written)
                file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${source})
            else()
                file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
            endif()
            set(stamp ${CMAKE_BINARY_DIR}/ThreadSafetyCheck/${relative}.checked)
            # Makefile builds do not make the folder of a command's output.
            get_filename_component(stamp_dir ${stamp} DIRECTORY)
            add_custom_command(OUTPUT ${stamp}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${stamp_dir}
                COMMAND ${THREAD_SAFETY_CLANG} -std=c++17 -fsyntax-only
                    "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
                    "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
                    ${source_definitions} ${options}
                    -Wno-unknown-warning-option -Wthread-safety -Wno-error -Werror=thread-safety
                    -MD -MF ${stamp}.d -MT ${stamp} ${source}
                COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                DEPENDS ${source}
                DEPFILE ${stamp}.d
                COMMENT "Checking the lock discipline of ${relative}"
                COMMAND_EXPAND_LISTS
                VERBATIM)
            list(APPEND stamps ${stamp})
        endforeach()
    endforeach()
    add_custom_target(thread_safety_check DEPENDS ${stamps})
    if(stamp_writers)
        add_dependencies(thread_safety_check ${stamp_writers})
    endif()
endfunction()

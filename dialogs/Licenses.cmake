# The licence texts of the libraries the application runs with, taken from
# the system's own files: each library's copyright file and the full texts of
# the licences it names. The build copies them into the build tree's licence
# folder, <build>/share/kelvatrone/Licenses, and the install puts that folder
# under <prefix>/share/kelvatrone. The About box links them by these names.
include(GNUInstallDirs)

set(kelvatrone_license_folder ${CMAKE_BINARY_DIR}/share/kelvatrone)
set(kelvatrone_licenses
    "Qt-5.15/copyright=/usr/share/doc/libqt5core5a/copyright"
    "Qt-5.15/LGPL-3=/usr/share/common-licenses/LGPL-3"
    "Qt-5.15/GPL-2=/usr/share/common-licenses/GPL-2"
    "Qt-5.15/GPL-3=/usr/share/common-licenses/GPL-3"
    "FFmpeg-5.1/copyright=/usr/share/doc/libavcodec59/copyright"
    "FFmpeg-5.1/LGPL-2.1=/usr/share/common-licenses/LGPL-2.1"
    "FFmpeg-5.1/GPL-2=/usr/share/common-licenses/GPL-2"
    "TagLib-1.13/copyright=/usr/share/doc/libtag1v5/copyright"
    "TagLib-1.13/LGPL-2.1=/usr/share/common-licenses/LGPL-2.1"
    "TagLib-1.13/MPL-1.1=/usr/share/common-licenses/MPL-1.1")
# The other FFmpeg libraries normally share libavcodec's file; one that
# differs is kept beside it under its own name.
foreach(library libavformat59 libavutil57 libswresample4)
    set(file /usr/share/doc/${library}/copyright)
    if(EXISTS ${file})
        file(SHA256 ${file} hash)
        file(SHA256 /usr/share/doc/libavcodec59/copyright codec_hash)
        if(NOT hash STREQUAL codec_hash)
            list(APPEND kelvatrone_licenses "FFmpeg-5.1/copyright-${library}=${file}")
        endif()
    endif()
endforeach()

foreach(entry ${kelvatrone_licenses})
    string(REPLACE "=" ";" parts ${entry})
    list(GET parts 0 name)
    list(GET parts 1 source)
    if(EXISTS ${source})
        configure_file(${source} ${kelvatrone_license_folder}/Licenses/${name} COPYONLY)
    else()
        message(WARNING "Licence text ${source} not found; Licenses/${name} is missing")
    endif()
endforeach()

# The page names the versions; say so when the system's differ.
if(NOT Qt5Core_VERSION VERSION_GREATER_EQUAL 5.15 OR Qt5Core_VERSION VERSION_GREATER_EQUAL 5.16)
    message(WARNING "The acknowledgements name Qt 5.15, the build uses ${Qt5Core_VERSION}")
endif()
if(DEFINED TAGLIB_VERSION AND NOT TAGLIB_VERSION MATCHES "^1\\.13")
    message(WARNING "The acknowledgements name TagLib 1.13, the build uses ${TAGLIB_VERSION}")
endif()

install(DIRECTORY ${kelvatrone_license_folder}/Licenses DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvatrone)

# The About box looks for the build tree's copy when it runs from the build
# tree, else for the installed one beside the executable's folder (the
# executable is installed into bin).
file(RELATIVE_PATH installed_license_folder ${CMAKE_INSTALL_PREFIX}/bin
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/kelvatrone)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/AboutDialog.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    KELVATRONE_BUILD_TREE="${CMAKE_BINARY_DIR}"
    KELVATRONE_BUILD_LICENSE_FOLDER="${kelvatrone_license_folder}"
    KELVATRONE_INSTALLED_LICENSE_FOLDER="${installed_license_folder}")

# Makes the GNOME 45+ (ES-module) copy of one file of the extension:
#   cmake -DSOURCE=... -DOUTPUT=... -P esm_file.cmake
# service.js, desktop.js and consent.js each define one factory function
# (createService, ...), which the copy exports; metadata.json's
# "shell-version" names GNOME 45 to 49 instead of 43 and 44. Every other file
# is copied as it is.
file(READ "${SOURCE}" text)
get_filename_component(name "${SOURCE}" NAME)
if(name STREQUAL "metadata.json")
  string(REGEX REPLACE "\"shell-version\": \\[[^]]*\\]"
    "\"shell-version\": [\"45\", \"46\", \"47\", \"48\", \"49\"]" esm "${text}")
  if(esm STREQUAL text)
    message(FATAL_ERROR "${SOURCE} has no shell-version list")
  endif()
  set(text "${esm}")
elseif(name MATCHES "\\.js$" AND text MATCHES "\nfunction (create[A-Za-z]+)\\(")
  set(text "${text}\nexport {${CMAKE_MATCH_1}};\n")
endif()
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")

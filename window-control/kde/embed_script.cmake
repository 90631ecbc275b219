# Makes a header holding the KWin script's text, so the program carries the
# script it runs and never reads it from a file someone else could change.
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}" "#pragma once\n// Generated from window_script.js.\nnamespace kilvra::windowcontrol {\ninline constexpr char windowScript[] = R\"kilvrascript(${text})kilvrascript\";\n}\n")

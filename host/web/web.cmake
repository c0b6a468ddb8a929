# The browser build's part of the host: the page frontend and the wait that yields to the page.
# Included from host/CMakeLists.txt when building with Emscripten.
target_sources(kiv_host PRIVATE web/web_wait.cpp web/web_frontend.cpp web/web_keys.cpp)
target_compile_definitions(kiv_host PUBLIC KIV_HAVE_WEB)

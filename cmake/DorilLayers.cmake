# The layers of the program, bottom to top. A folder includes only its own
# headers and those of the layers below it.
set(DORIL_LAYERS console model transport skyshine run)

# The front ends, on top of every layer (run/ included). A front end includes
# no other front end. A new front end is its folder plus its name here.
set(DORIL_FRONT_ENDS dialogue command)

# The highest layer that tools/ may include: the response tool checks its
# coefficients with the program's own loader and evaluation.
set(DORIL_TOOLS_TOP_LAYER skyshine)

# The layers of the response tool (tools/lbrf/<layer>/), bottom to top: a
# layer includes only its own headers and those of the layers below it;
# tools/lbrf/main.cpp may include every layer.
set(DORIL_LBRF_LAYERS physics transport fit pipeline cli)

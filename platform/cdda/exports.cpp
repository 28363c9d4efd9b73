// The shared library holds the layer whole; this unit only names the target.

// The host platform library: components add their sources from their folders.

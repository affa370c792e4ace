// The simulated handset lives in this folder.

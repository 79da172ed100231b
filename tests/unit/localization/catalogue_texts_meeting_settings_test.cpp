// Quoted catalogue texts that must come back unchanged.

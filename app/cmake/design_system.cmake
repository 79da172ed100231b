# design_system: sources of this area

# network: sources of this area

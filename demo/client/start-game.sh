#!/bin/sh
# Stand-in for the game program of the demo client: shows what the launcher handed over.
echo "demo game started with: $*"

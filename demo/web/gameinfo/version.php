<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Updates</title><link rel="stylesheet" href="/style.css"></head>
<body><div class="page"><h2>Version notes 1.0.3</h2><ul class="items">
<li>Textures of the harbour district load in the background</li>
<li>The map remembers the last zoom level</li>
<li>Fixed: the fishing rod no longer vanishes after a zone change</li>
</ul></div></body></html>

<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Events</title><link rel="stylesheet" href="/style.css"></head>
<body><div class="page"><h2>Events</h2><ul class="items">
<li><span class="date">12-20</span>Lantern festival: double crafting rewards all weekend</li>
<li><span class="date">12-31</span>New year's race around the harbour</li>
</ul></div></body></html>

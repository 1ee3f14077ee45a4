<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>News</title><link rel="stylesheet" href="/style.css"></head>
<body><div class="page"><h2>News</h2><ul class="items">
<li><span class="date">12-10</span>Patch 1.0.3: faster loading on the Ember Coast</li>
<li><span class="date">12-02</span>The lighthouse quest line is back for winter</li>
<li><span class="date">11-24</span>Server maintenance finished; thank you for waiting</li>
</ul></div></body></html>

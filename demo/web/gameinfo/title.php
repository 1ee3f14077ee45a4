<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>WYN</title><link rel="stylesheet" href="/style.css"></head>
<body><div class="title"><div class="sun"></div><div><h1>WYN</h1><p>Season 3: The Ember Coast is open</p></div></div></body></html>

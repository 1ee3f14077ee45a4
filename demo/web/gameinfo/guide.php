<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>New players</title><link rel="stylesheet" href="/style.css"></head>
<body><div class="page"><h2>New to WYN?</h2><p>Pick a home port, talk to the harbour master, and follow the lanterns.</p></div></body></html>

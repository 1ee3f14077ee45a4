<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Register</title><link rel="stylesheet" href="/style.css"></head>
<body><div class="page"><h2>Create your WYN account</h2><p>Registration opens in the launcher's browser.</p></div></body></html>

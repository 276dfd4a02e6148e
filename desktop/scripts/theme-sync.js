(function () {
  if (!location.hostname.includes('@SITE_DOMAIN@')) return;

  const DARK = 'f6=400';
  const LIGHT = 'f6=8';

  function setThemeCookie(dark) {
    const pair = dark ? DARK : LIGHT;
    const match = document.cookie.match(/PREF=([^;]*)/);
    const value = (match ? match[1] : '')
      .replace(/f6=[^&]*/g, '')
      .replace(/&&/g, '&')
      .replace(/^&|&$/g, '');
    document.cookie = 'PREF=' + (value ? value + '&' + pair : pair) +
      '; domain=.@SITE_DOMAIN@; path=/; max-age=31536000; SameSite=Lax';
    return pair;
  }

  const query = window.matchMedia('(prefers-color-scheme: dark)');
  const cookies = document.cookie;
  const hasDark = cookies.includes(DARK);
  const hasLight = cookies.includes(LIGHT);
  if (query.matches !== hasDark || (!hasDark && !hasLight)) {
    const pair = setThemeCookie(query.matches);
    // Reload only when the cookie really changed: a host that merely contains the site's domain
    // cannot take the cookie, and reloading there would never end.
    if ((hasDark || hasLight) && document.cookie.includes(pair)) location.reload();
  }

  query.addEventListener('change', function (event) {
    setThemeCookie(event.matches);
    location.reload();
  });
})();

(function () {
  if (!location.hostname.includes('@SITE_DOMAIN@')) return;

  async function toggleFullscreen() {
    try {
      const win = window.@BRIDGE_GLOBAL@.window.getCurrentWindow();
      const fullscreen = await win.isFullscreen();
      await win.setFullscreen(!fullscreen);
      const player = document.querySelector('.html5-video-player');
      if (player) player.classList.toggle('ytp-fullscreen', !fullscreen);
    } catch (error) {
      console.error('Fullscreen toggle failed:', error);
    }
  }

  document.addEventListener('click', function (event) {
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const button = start ? start.closest('.ytp-fullscreen-button') : null;
    if (!button) return;
    event.preventDefault();
    event.stopPropagation();
    toggleFullscreen();
  }, true);

  document.addEventListener('keydown', function (event) {
    if (String(event.key).toLowerCase() !== 'f') return;
    const tag = event.target && event.target.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA') return;
    if (!document.querySelector('.html5-video-player')) return;
    event.preventDefault();
    event.stopPropagation();
    toggleFullscreen();
  }, true);
})();

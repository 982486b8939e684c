// Runs before the page is drawn: paints the stored theme and marks macOS, whose
// title bar needs an inset.
(function () {
  var root = document.documentElement;
  var themeName = 'dark';
  try {
    if (window.localStorage.getItem('corvane-theme') === 'light') themeName = 'light';
  } catch (e) {
    themeName = 'dark';
  }
  root.setAttribute('data-theme', themeName);
  try {
    if (navigator.userAgent.indexOf('Mac') !== -1) root.setAttribute('data-os', 'macos');
  } catch (e) {
    // nothing to mark
  }
})();

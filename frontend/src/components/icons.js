// The page's icon set: 24-unit line drawings, stroked 2 units wide in the current
// colour. Each entry is a list of SVG elements: [tag, attributes].

const p = (d) => ['path', { d }];
const circle = (cx, cy, r) => ['circle', { cx, cy, r }];
const rect = (x, y, width, height, rx = 2) => ['rect', { x, y, width, height, rx }];

export const ICONS = {
  sun: [circle(12, 12, 4), p('M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4')],
  moon: [p('M20 14.6A8.2 8.2 0 0 1 9.4 4a8.2 8.2 0 1 0 10.6 10.6z')],
  command: [p('M9 6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3z')],
  search: [circle(11, 11, 6.5), p('M20 20l-4.2-4.2')],
  dashboard: [rect(3.5, 3.5, 7, 9, 1.5), rect(13.5, 3.5, 7, 5, 1.5), rect(13.5, 11.5, 7, 9, 1.5), rect(3.5, 15.5, 7, 5, 1.5)],
  snippets: [p('M8 7l-5 5 5 5M16 7l5 5-5 5M13.5 4.5l-3 15')],
  sftp: [p('M7 20V4M3.5 7.5L7 4l3.5 3.5M17 4v16M13.5 16.5L17 20l3.5-3.5')],
  terminal: [rect(3, 4, 18, 16), p('M7 9.5l3 2.5-3 2.5M12.5 15H17')],
  close: [p('M6 6l12 12M18 6L6 18')],
  collapse: [rect(3, 4, 18, 16), p('M9 4v16M16 9.5L13.5 12l2.5 2.5')],
  expand: [rect(3, 4, 18, 16), p('M9 4v16M13.5 9.5L16 12l-2.5 2.5')],
  check: [p('M5 12.5l4.5 4.5L19 7.5')],
  play: [p('M7.5 5.5v13l11-6.5z')],
  edit: [p('M4 20h4L19 9a2.1 2.1 0 0 0-4-4L4 16zM13.5 6.5l4 4')],
  trash: [p('M4 7h16M9.5 7V4.5h5V7M6 7l1 13h10l1-13M10 11v5.5M14 11v5.5')],
  plus: [p('M12 5v14M5 12h14')],
  folder: [p('M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z')],
  file: [p('M6 3.5h8l4.5 4.5v12.5H6zM14 3.5V8h4.5')],
  upload: [p('M12 15V4.5M7.5 9L12 4.5 16.5 9M4 15v3.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V15')],
  download: [p('M12 4.5V15M7.5 10.5L12 15l4.5-4.5M4 15v3.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V15')],
  refresh: [p('M19.5 10.5A7.7 7.7 0 0 0 5.6 7.6L4 9.5M4 4.5v5h5M4.5 13.5a7.7 7.7 0 0 0 13.9 2.9l1.6-1.9M20 19.5v-5h-5')],
  key: [circle(8, 15.5, 4.2), p('M11 12.5l8.5-8.5M16.5 7l2.5 2.5M14 9.5l2 2')],
  shield: [p('M12 3l7.5 3v5.5c0 4.8-3.2 8.2-7.5 9.5-4.3-1.3-7.5-4.7-7.5-9.5V6z'), p('M9 12l2.2 2.2L15.5 10')],
  telegram: [p('M21 4L3 11.2l6.3 2.3M21 4l-3.4 16-8.3-6.5M21 4L9.3 13.5v5.8l3.2-3.8')],
  star: [p('M12 3.5l2.6 5.4 5.9.8-4.3 4.1 1 5.9L12 16.9l-5.2 2.8 1-5.9-4.3-4.1 5.9-.8z')],
  settings: [
    p('M19.5 9.7L21.7 10.3L21.7 13.7L19.5 14.3L19 15.7L20 17.7L17.7 20L15.7 19L14.3 19.5L13.7 21.7L10.3 21.7L9.7 19.5L8.3 19L6.3 20L4 17.7L5 15.7L4.5 14.3L2.3 13.7L2.3 10.3L4.5 9.7L5 8.3L4 6.3L6.3 4L8.3 5L9.7 4.5L10.3 2.3L13.7 2.3L14.3 4.5L15.7 5L17.7 4L20 6.3L19 8.3Z'),
    circle(12, 12, 3),
  ],
  arrow: [p('M7 17L17 7M8.5 7H17v8.5')],
};

export const ICON_NAMES = Object.keys(ICONS);

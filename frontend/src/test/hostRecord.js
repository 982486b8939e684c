// A host record as the native side sends it, for page tests; `over` replaces any field.
export const hostRecord = (over = {}) => ({
  name: 'web',
  hostname: '10.0.0.5',
  user: 'deploy',
  port: 22,
  tags: [],
  source: 'manual',
  hasKey: false,
  passwordAuthDisabled: false,
  monitoring: 'ssh',
  ...over,
});

// Extension pages may not run inline scripts, hence this module.
import { api } from './nm.js';

window.nm = api;

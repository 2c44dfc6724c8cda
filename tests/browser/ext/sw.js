// The extension's service worker: its URL tells the driver the extension's ID, and it offers
// the same helpers as the page.
import { api } from './nm.js';

self.nm = api;

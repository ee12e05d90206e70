// Outside addresses the page shows or opens with the system. Nothing loads from them.
export const SOULSEEK_SITE = 'https://www.slsknet.org';
export const LASTFM_API_SIGNUP = 'https://www.last.fm/api/account/create';
export const LASTFM_API_SIGNUP_SHORT = 'last.fm/api/account/create';
// The echo service the native IP check asks; shown so the user knows who is asked.
export const PUBLIC_IP_HOST = 'api.ipify.org';
